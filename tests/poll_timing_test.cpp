// Poll timing and connection-flag rules, with no node attached (the mocked
// /sys of umockdev hides the machine's own serial ports).
#include <gtest/gtest.h>

#include "src/core/poll.h"

using namespace std::chrono_literals;

namespace {

class PollTiming : public testing::Test {
protected:
    void SetUp() override { PAYLOAD_SYNC = 0; }
    Instant t0 = Clock::now();
};

TEST_F(PollTiming, TickNeedsMoreThanHundredWholeMilliseconds) {
    State s(t0);
    struct Step {
        std::chrono::microseconds at;
        bool ticks;
    };
    // Whole milliseconds count: 100.9 ms is still 100.
    const Step steps[] = {{0us, false}, {100000us, false}, {100900us, false}, {101000us, true},
                          {201000us, false}, {202000us, true}};
    for (const auto& step : steps) {
        EXPECT_EQ(poll_frame(s, t0 + step.at), step.ticks) << step.at.count();
    }
    EXPECT_EQ(s.last_poll, t0 + 202000us);
}

TEST_F(PollTiming, FailedTicksStillAdvanceThePhase) {
    State s(t0);
    const uint8_t expected[] = {1, 2, 0, 1, 2, 0, 1};
    Instant t = t0;
    for (uint8_t phase : expected) {
        t += 101ms;
        ASSERT_TRUE(poll_frame(s, t));
        EXPECT_EQ(PAYLOAD_SYNC, phase);
        EXPECT_FALSE(s.common.interface.serial_port.has_value());
        EXPECT_FALSE(s.common.connected);
    }
}

TEST_F(PollTiming, ConnectedClearsAfterMoreThanOneSecond) {
    State s(t0);
    s.last_poll = t0 + 10s;  // keep ticks out of the way
    s.common.connected = true;
    s.common.last_response = t0;
    poll_frame(s, t0 + 1000ms);
    EXPECT_TRUE(s.common.connected);
    poll_frame(s, t0 + 1001ms);
    EXPECT_FALSE(s.common.connected);

    // A last response later than now counts as no time passed.
    s.common.connected = true;
    s.common.last_response = t0 + 5s;
    poll_frame(s, t0 + 1001ms);
    EXPECT_TRUE(s.common.connected);
}

TEST_F(PollTiming, NoNodePrintsNothingAndSaveReportsTheError) {
    State s(t0);
    testing::internal::CaptureStdout();
    poll_frame(s, t0 + 101ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A save with nothing to save sends nothing and says nothing.
    testing::internal::CaptureStdout();
    save_config(s.config_edit, s.common);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // With a configuration but no port, the save fails loudly and changes nothing.
    s.config_edit = ConfigRx{};
    testing::internal::CaptureStdout();
    save_config(s.config_edit, s.common);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error saving config.\n");
    EXPECT_FALSE(s.common.connected);
    EXPECT_TRUE(std::holds_alternative<ConfigRx>(s.config_edit));
}

TEST_F(PollTiming, GetPortWithoutPort) {
    StateCommon common;
    auto port = common.get_port();
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error().kind, serialport::ErrorKind::NotConnected);
    EXPECT_EQ(port.error().description, "No device connected");
}

}  // namespace
